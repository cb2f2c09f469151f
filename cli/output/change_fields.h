// A change between two libraries (--diff) as every form writes it: its own
// fields, then the old and the new member as the listing writes them.
#pragma once

#include "output/field_list.h"

enum class ChangeField { File, Change, Incompatible, Reason, Old, New };

// The change's fields in that order: the pair's path, "removed", "added" or
// "changed", whether it breaks a program, the reason in words, and the two
// members (null, empty cells, where a side has none).
const FieldList& ChangeFields();
