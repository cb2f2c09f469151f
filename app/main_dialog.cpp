#include "main_dialog.h"

#include <cstdlib>
#include <new>
#include <string>

#include "import_lib_reader.h"
#include "list_lines.h"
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

// The string resource `id` with its "%1" replaced by `value`.
std::string FormatText(UINT id, const std::string& value) {
  std::string text = GetApp()->LoadString(id);
  const size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

const MessageMapEntry CquenlarkDlg::kMessageMap[] = {
    ON_MESSAGE(WM_PAINT, &CquenlarkDlg::OnPaint),
    ON_MESSAGE(WM_QUERYDRAGICON, &CquenlarkDlg::OnQueryDragIcon),
    ON_BN_CLICKED(IDC_EXIT, &CquenlarkDlg::OnExit),
    ON_BN_CLICKED(IDC_OPEN_LIB, &CquenlarkDlg::OnOpenLib),
    ON_MESSAGE(WM_DROPFILES, &CquenlarkDlg::OnDropFiles),
    ON_MESSAGE(WM_CONTEXTMENU, &CquenlarkDlg::OnContextMenu),
    ON_COMMAND(ID_EDIT_COPY, &CquenlarkDlg::OnEditCopy),
    ON_COMMAND(ID_EDIT_COPY_ALL, &CquenlarkDlg::OnEditCopyAll),
    ON_COMMAND(ID_EDIT_FIND, &CquenlarkDlg::OnEditFind),
    ON_COMMAND(ID_EDIT_REPEAT, &CquenlarkDlg::OnEditRepeat),
    ON_REGISTERED_MESSAGE(g_findReplaceMessage, &CquenlarkDlg::OnFindReplace),
    MESSAGE_MAP_END,
};

CquenlarkDlg::CquenlarkDlg(CWnd* parent)
    : CDialog(IDD_MAIN_DIALOG, parent),
      m_appIcon(GetApp()->LoadIcon(IDI_APP_ICON)),
      m_accelerators(GetApp()->LoadAccelerators(IDR_MAIN_ACCELERATORS)) {}

BOOL CquenlarkDlg::PreTranslateMessage(MSG* msg) {
  if (m_findDialog.PreTranslateMessage(msg)) return TRUE;
  // Only for the dialog and its controls: a key in a box it owns is the box's.
  if (m_hWnd && (msg->hwnd == m_hWnd || IsChild(msg->hwnd)) &&
      TranslateAccelerator(m_accelerators, msg)) {
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CquenlarkDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_IMPORT_LIST, m_importList);
}

BOOL CquenlarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_appIcon, TRUE);
  SetIcon(m_appIcon, FALSE);
  DragAcceptFiles();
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
  OpenLibrary(fileDialog.GetPathName());
}

void CquenlarkDlg::OnDropFiles(HDROP drop) {
  std::string path;
  UINT count = 0;
  {
    CDropFiles files(drop);
    // While the dialog waits for a box of its own it takes no other command.
    if (!IsWindowEnabled()) return;
    count = files.GetFileCount();
    if (count == 0) return;
    path = files.GetPathName(0);
  }
  OpenLibrary(path);
  if (count == 2) ShowInformation(*this, GetApp()->LoadString(IDS_ONE_FILE_LEFT_OUT));
  if (count > 2) ShowInformation(*this, FormatText(IDS_FILES_LEFT_OUT, std::to_string(count - 1)));
}

void CquenlarkDlg::OnContextMenu(HWND window, POINT point) {
  if (window != m_importList.m_hWnd) return;
  if (point.x == -1 && point.y == -1) {
    point = MenuPointForKeyboard();
  } else {
    // A right click on a line chooses it, as in other lists.
    POINT inList = point;
    m_importList.ScreenToClient(&inList);
    const DWORD item = m_importList.ItemFromPoint(inList);
    if (HIWORD(item) == 0) m_importList.SetCurSel(LOWORD(item));
  }
  CMenuResource menu(IDR_LIST_MENU);
  CPopupMenu popup = menu.GetSubMenu(0);
  const bool selected = m_importList.GetCurSel() != LB_ERR;
  const bool lines = m_importList.GetCount() > 0;
  popup.EnableMenuItem(ID_EDIT_COPY, MF_BYCOMMAND | (selected ? MF_ENABLED : MF_GRAYED));
  popup.EnableMenuItem(ID_EDIT_COPY_ALL, MF_BYCOMMAND | (lines ? MF_ENABLED : MF_GRAYED));
  popup.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, point.x, point.y, *this);
}

void CquenlarkDlg::OnEditCopy() {
  const int selected = m_importList.GetCurSel();
  // Nothing chosen, nothing copied: the clipboard keeps what it holds.
  if (selected == LB_ERR) return;
  CopyLines(selected, 1);
}

void CquenlarkDlg::OnEditCopyAll() {
  const int count = m_importList.GetCount();
  if (count <= 0) return;
  CopyLines(0, count);
}

void CquenlarkDlg::OnEditFind() {
  // Open already: it comes to the front, as Notepad's does.
  if (m_findDialog.m_hWnd) {
    m_findDialog.SetFocus();
    return;
  }
  m_findDialog.Create(FR_HIDEWHOLEWORD, *this);
}

void CquenlarkDlg::OnEditRepeat() {
  // Before any search there is nothing to repeat: ask for one.
  if (m_findDialog.GetFindString().empty()) {
    OnEditFind();
    return;
  }
  FindNextLine();
}

LRESULT CquenlarkDlg::OnFindReplace(WPARAM, LPARAM lParam) {
  if (!m_findDialog.IsNotifier(lParam)) return 0;
  m_findDialog.KeepSearch();
  if (m_findDialog.IsTerminating()) {
    m_findDialog.Detach();
  } else if (m_findDialog.FindNext() && IsWindowEnabled()) {
    // While the dialog waits for a box of its own it takes no other command.
    FindNextLine();
  }
  return 0;
}

void CquenlarkDlg::OpenLibrary(const std::string& path) {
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
      const std::string text = ListLine(m_importList, i);
      SIZE size;
      dc.GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &size);
      int candidate = size.cx + metrics.tmAveCharWidth;
      if (candidate > width) width = candidate;
    }
  }
  m_importList.SetHorizontalExtent(width);
}

void CquenlarkDlg::CopyLines(int first, int count) {
  bool copied = false;
  try {
    copied = SetClipboardText(*this, ListLines(m_importList, first, count), ::GetACP());
  } catch (const std::bad_alloc&) {
    // The lines and their Unicode form did not fit in memory: said below.
  }
  if (!copied)
    MessageBox(GetApp()->LoadString(IDS_CANNOT_COPY).c_str(), "Error", MB_ICONERROR | MB_OK);
}

void CquenlarkDlg::FindNextLine() {
  const std::string text = m_findDialog.GetFindString();
  CTextMatcher matcher(text, m_findDialog.MatchCase(), ::GetACP());
  const int found =
      FindListLine(m_importList, m_importList.GetCurSel(), m_findDialog.SearchDown(), matcher);
  if (found >= 0) {
    m_importList.SetCurSel(found);
    return;
  }
  // Owned by the Find dialog while it is open, so that its focus comes back to it.
  const CWnd& owner = m_findDialog.m_hWnd ? static_cast<const CWnd&>(m_findDialog) : *this;
  ShowInformation(owner, FormatText(IDS_CANNOT_FIND, text));
}

POINT CquenlarkDlg::MenuPointForKeyboard() const {
  POINT point{0, 0};
  RECT client;
  RECT item;
  const int selected = m_importList.GetCurSel();
  if (selected != LB_ERR && m_importList.GetClientRect(&client) &&
      m_importList.GetItemRect(selected, &item) != LB_ERR && item.bottom > client.top &&
      item.bottom <= client.bottom) {
    point.y = item.bottom;
  }
  m_importList.ClientToScreen(&point);
  return point;
}

void CquenlarkDlg::ShowInformation(const CWnd& owner, const std::string& text) const {
  char caption[64] = "";
  GetWindowText(caption, sizeof caption);
  owner.MessageBox(text.c_str(), caption, MB_ICONINFORMATION | MB_OK);
}
