/*
 * Finds a message's handler by walking the message maps from an object's most derived class
 * through each base map and returning the first matching entry. CCmdTarget's own map is empty and
 * has no base, so it ends every walk.
 */
#include "message_map.h"

namespace {

bool EntryMatches(const MessageMapEntry& entry, UINT message, WPARAM wParam)
{
    switch (entry.kind) {
    case MessageKind::Window:
        return entry.id == message;
    case MessageKind::Command:
        // Notification code 0 comes from menus and buttons, 1 from accelerators.
        return message == WM_COMMAND && LOWORD(wParam) == entry.id && HIWORD(wParam) <= 1;
    case MessageKind::Registered:
        // An id still 0 is a message not registered yet; it must not catch WM_NULL.
        return *entry.registeredMessage != 0 && *entry.registeredMessage == message;
    case MessageKind::End:
        break;
    }
    return false;
}

}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap()
{
    // The root map holds only the end entry and no base, so every chain ends here without a match.
    static const MessageMapEntry entries[] = {{MessageKind::End, 0, nullptr, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message, WPARAM wParam) const
{
    // GetMessageMap is virtual, so the walk starts at the object's own class; an entry there
    // shadows any base entry for the same message.
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base != nullptr ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->kind != MessageKind::End;
             ++entry) {
            if (EntryMatches(*entry, message, wParam))
                return entry;
        }
    }
    return nullptr;
}
