/*
 * Finds a message's handler by scanning the target's table; OnCmdMsg runs a command through the
 * same lookup.
 */
#include "message_map.h"

namespace {

bool Matches(const MessageMapEntry& entry, UINT message) {
  if (!entry.registeredMessage) return entry.message == message;
  // 0 when the registration failed: it must not pass for WM_NULL.
  return *entry.registeredMessage != 0 && *entry.registeredMessage == message;
}

}  // namespace

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
  const MessageMapEntry* entry = GetMessageMap();
  if (!entry) return nullptr;
  for (; entry->handler; ++entry) {
    if (Matches(*entry, message) && entry->code == code && entry->id == id) return entry;
  }
  return nullptr;
}

bool CCmdTarget::OnCmdMsg(UINT id, UINT code) {
  const MessageMapEntry* entry = FindMessageEntry(WM_COMMAND, code, id);
  if (!entry) return false;
  // Both parameters are zero here, so a handler taking WPARAM and LPARAM cannot read the command's
  // id or code from them.
  entry->handler(*this, 0, 0);
  return true;
}
