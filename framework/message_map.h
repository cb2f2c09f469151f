// Message maps: each class that handles messages keeps a static table of rows,
// read top to bottom; the first row that matches a message handles it.
#pragma once

#include <windows.h>
#include <windowsx.h>

class CCmdTarget;

// Calls one handler on the object the map belongs to; returns the message's result.
using MessageHandler = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT message;            // WM_COMMAND for commands and control notifications
  UINT code;               // a WM_COMMAND's notification code; 0 for other messages
  UINT id;                 // a WM_COMMAND's command or control id; 0 for other messages
  MessageHandler handler;  // nullptr ends the table
  // A message whose number is known only at run time (RegisterWindowMessage):
  // it stands in for `message`, and matches nothing while it is 0.
  const UINT* registeredMessage = nullptr;
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;

  // The class's table, or nullptr when it handles nothing itself.
  virtual const MessageMapEntry* GetMessageMap() const { return nullptr; }

  // The first row for this message, or nullptr.
  const MessageMapEntry* FindMessageEntry(UINT message, UINT code, UINT id) const;

  // Runs the handler of a command; false when the map has none for it.
  bool OnCmdMsg(UINT id, UINT code);
};

// The handler signatures the maps support, each given the message's parameters
// as the message defines them:
//   void Handler() and HCURSOR Handler()      no parameters
//   void Handler(HDROP)                       WM_DROPFILES: the drop handle
//   void Handler(HWND, POINT)                 WM_CONTEXTMENU: the window clicked and the
//                                             point on the screen ({-1, -1} from the keyboard)
//   LRESULT Handler(WPARAM, LPARAM)           any message, its parameters as they came
template <class T>
LRESULT CallHandler(CCmdTarget& target, void (T::*handler)(), WPARAM, LPARAM) {
  (static_cast<T&>(target).*handler)();
  return 0;
}

template <class T>
LRESULT CallHandler(CCmdTarget& target, HCURSOR (T::*handler)(), WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<T&>(target).*handler)());
}

template <class T>
LRESULT CallHandler(CCmdTarget& target, void (T::*handler)(HDROP), WPARAM wParam, LPARAM) {
  (static_cast<T&>(target).*handler)(reinterpret_cast<HDROP>(wParam));
  return 0;
}

template <class T>
LRESULT CallHandler(CCmdTarget& target, void (T::*handler)(HWND, POINT), WPARAM wParam,
                    LPARAM lParam) {
  (static_cast<T&>(target).*handler)(reinterpret_cast<HWND>(wParam),
                                     POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return 0;
}

template <class T>
LRESULT CallHandler(CCmdTarget& target, LRESULT (T::*handler)(WPARAM, LPARAM), WPARAM wParam,
                    LPARAM lParam) {
  return (static_cast<T&>(target).*handler)(wParam, lParam);
}

template <auto Handler>
LRESULT HandlerThunk(CCmdTarget& target, WPARAM wParam, LPARAM lParam) {
  return CallHandler(target, Handler, wParam, lParam);
}

// Rows of a map, one per line. ON_COMMAND takes a command from a menu or an
// accelerator key alike.
#define ON_MESSAGE(message, handler) \
  { message, 0, 0, &HandlerThunk<handler> }
#define ON_REGISTERED_MESSAGE(messageVariable, handler) \
  { 0, 0, 0, &HandlerThunk<handler>, &messageVariable }
#define ON_COMMAND(id, handler) \
  { WM_COMMAND, 0, id, &HandlerThunk<handler> }
#define ON_BN_CLICKED(id, handler) \
  { WM_COMMAND, BN_CLICKED, id, &HandlerThunk<handler> }
#define MESSAGE_MAP_END \
  { 0, 0, 0, nullptr }
