// The main dialog: the import list, "Open Lib" and "Exit".
#pragma once

#include "framework.h"

class CquenlarkDlg : public CDialog {
 public:
  explicit CquenlarkDlg(CWnd* parent = nullptr);

  const MessageMapEntry* GetMessageMap() const override { return kMessageMap; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnExit();
  void OnOpenLib();

 private:
  // Sets the list's horizontal scroll range to its widest line.
  void UpdateHorizontalExtent();

  static const MessageMapEntry kMessageMap[];

  HICON m_appIcon;  // a shared resource icon: never destroyed
  CListBox m_importList;
};
