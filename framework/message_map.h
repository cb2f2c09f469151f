// Message maps: each class that handles messages keeps a static table of rows,
// read top to bottom; the first row that matches a message handles it.
#pragma once

#include <windows.h>

class CCmdTarget;

// Calls one handler on the object the map belongs to; returns the message's result.
using MessageHandler = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT message;            // WM_COMMAND for commands and control notifications
  UINT code;               // a WM_COMMAND's notification code; 0 for other messages
  UINT id;                 // a WM_COMMAND's command or control id; 0 for other messages
  MessageHandler handler;  // nullptr ends the table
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

// The handler signatures the maps support: void Handler() and HCURSOR Handler().
template <class T>
LRESULT CallHandler(CCmdTarget& target, void (T::*handler)()) {
  (static_cast<T&>(target).*handler)();
  return 0;
}

template <class T>
LRESULT CallHandler(CCmdTarget& target, HCURSOR (T::*handler)()) {
  return reinterpret_cast<LRESULT>((static_cast<T&>(target).*handler)());
}

template <auto Handler>
LRESULT HandlerThunk(CCmdTarget& target, WPARAM, LPARAM) {
  return CallHandler(target, Handler);
}

// Rows of a map, one per line.
#define ON_MESSAGE(message, handler) \
  { message, 0, 0, &HandlerThunk<handler> }
#define ON_COMMAND(id, handler) \
  { WM_COMMAND, 0, id, &HandlerThunk<handler> }
#define ON_BN_CLICKED(id, handler) \
  { WM_COMMAND, BN_CLICKED, id, &HandlerThunk<handler> }
#define MESSAGE_MAP_END \
  { 0, 0, 0, nullptr }
