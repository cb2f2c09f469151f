/*
 * Finds the first table row whose message, code and id all match, and runs command handlers
 * through that same search.
 */
#include "message_map.h"

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
  const MessageMapEntry* entry = GetMessageMap();
  if (!entry) return nullptr;
  for (; entry->handler; ++entry) {
    if (entry->message == message && entry->code == code && entry->id == id) return entry;
  }
  return nullptr;
}

bool CCmdTarget::OnCmdMsg(UINT id, UINT code) {
  const MessageMapEntry* entry = FindMessageEntry(WM_COMMAND, code, id);
  if (!entry) return false;
  // A command's handler gets zero for both message parameters here.
  entry->handler(*this, 0, 0);
  return true;
}
