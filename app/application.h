// The application: runs the main dialog modally and ends when it closes.
#pragma once

#include "framework.h"

class CquenlarkApp : public CWinApp {
 public:
  BOOL InitInstance() override;

  const MessageMapEntry* GetMessageMap() const override { return kMessageMap; }

 private:
  static const MessageMapEntry kMessageMap[];
};

extern CquenlarkApp g_app;
