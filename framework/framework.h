// The thin Win32 class layer under quenlark's application code.
#pragma once

#include "clipboard.h"
#include "code_page.h"
#include "data_exchange.h"
#include "dc.h"
#include "dialog.h"
#include "drop_files.h"
#include "file_dialog.h"
#include "find_dialog.h"
#include "list_box.h"
#include "menu.h"
#include "message_map.h"
#include "win_app.h"
#include "wnd.h"
