#include "main_dialog.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "import_lib_reader.h"
#include "resource.h"

namespace {

// Puts each line in the list as it arrives; the list sorts it into place.
class CListBoxLineSink : public ImportLineSink {
 public:
  explicit CListBoxLineSink(CListBox& list) : m_list(list) {}
  void OnImportLine(const std::string& line) override { m_list.AddString(line.c_str()); }

 private:
  CListBox& m_list;
};

}  // namespace

const MessageMapEntry CquenlarkDlg::kMessageMap[] = {
    ON_MESSAGE(WM_PAINT, &CquenlarkDlg::OnPaint),
    ON_MESSAGE(WM_QUERYDRAGICON, &CquenlarkDlg::OnQueryDragIcon),
    ON_BN_CLICKED(IDC_EXIT, &CquenlarkDlg::OnExit),
    ON_BN_CLICKED(IDC_OPEN_LIB, &CquenlarkDlg::OnOpenLib),
    MESSAGE_MAP_END,
};

CquenlarkDlg::CquenlarkDlg(CWnd* parent)
    : CDialog(IDD_MAIN_DIALOG, parent), m_appIcon(GetApp()->LoadIcon(IDI_APP_ICON)) {}

void CquenlarkDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_IMPORT_LIST, m_importList);
}

BOOL CquenlarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_appIcon, TRUE);
  SetIcon(m_appIcon, FALSE);
  return TRUE;
}

void CquenlarkDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int cxIcon = ::GetSystemMetrics(SM_CXICON);
  int cyIcon = ::GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  int x = (rect.right - rect.left - cxIcon + 1) / 2;
  int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  dc.DrawIcon(x, y, m_appIcon);
}

HCURSOR CquenlarkDlg::OnQueryDragIcon() {
  return static_cast<HCURSOR>(m_appIcon);
}

void CquenlarkDlg::OnExit() {
  std::exit(0);
}

void CquenlarkDlg::OnOpenLib() {
  CFileDialog fileDialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "Lib Files (*.lib)|*.lib||");
  // Cancelling leaves the list as it was.
  if (fileDialog.DoModal() != IDOK) return;
  std::string path = fileDialog.GetPathName();

  LoadResult result;
  {
    // Wine redraws the list's scroll bars after every line added or deleted, which
    // makes a library of a thousand lines take most of a minute; draw once instead.
    CRedrawSuspended noRedraw(m_importList);
    while (m_importList.GetCount() > 0) m_importList.DeleteString(0);
    CListBoxLineSink sink(m_importList);
    result = CImportLibReader::Load(path.c_str(), sink);
  }
  // Also after a failure, so the lines that did arrive can be scrolled into view.
  UpdateHorizontalExtent();
  if (!result.Ok()) MessageBox(LoadResultMessage(result), "Error", MB_ICONERROR | MB_OK);
}

void CquenlarkDlg::UpdateHorizontalExtent() {
  int width = 0;
  {
    CClientDC dc(&m_importList);
    CSelectedFont font(dc, m_importList.GetFont());
    TEXTMETRICA metrics;
    dc.GetTextMetrics(&metrics);
    for (int i = 0; i < m_importList.GetCount(); ++i) {
      // On double-byte code pages the length can exceed the text: it sizes the
      // buffer, and the text is measured by the length the copy reports.
      const int capacity = m_importList.GetTextLen(i);
      if (capacity < 0) continue;
      std::vector<char> text(capacity + 1);
      const int length = m_importList.GetText(i, text.data());
      if (length < 0 || length > capacity) continue;
      SIZE size;
      dc.GetTextExtentPoint32(text.data(), length, &size);
      int candidate = size.cx + metrics.tmAveCharWidth;
      if (candidate > width) width = candidate;
    }
  }
  m_importList.SetHorizontalExtent(width);
}
