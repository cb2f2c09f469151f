// Device contexts. Each object owns its DC for its own lifetime: CPaintDC pairs
// BeginPaint with EndPaint, CClientDC pairs GetDC with ReleaseDC, and
// CSelectedFont selects a font in and selects the one it replaced back.
#pragma once

#include <windows.h>

class CWnd;

class CDC {
 public:
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
  BOOL GetTextExtentPoint32(const char* text, int length, SIZE* size) const {
    return ::GetTextExtentPoint32A(m_hDC, text, length, size);
  }
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

 protected:
  explicit CDC(HDC dc) : m_hDC(dc) {}
  ~CDC() = default;

  HDC m_hDC;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC();

 private:
  HWND m_hWnd;
  PAINTSTRUCT m_ps;
};

class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC();

 private:
  HWND m_hWnd;
};

class CSelectedFont {
 public:
  CSelectedFont(CDC& dc, HFONT font) : m_dc(dc), m_oldObject(dc.SelectObject(font)) {}
  ~CSelectedFont() { m_dc.SelectObject(m_oldObject); }
  CSelectedFont(const CSelectedFont&) = delete;
  CSelectedFont& operator=(const CSelectedFont&) = delete;

 private:
  CDC& m_dc;
  HGDIOBJ m_oldObject;
};
