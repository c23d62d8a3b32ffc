// Message maps: every class that handles window messages lists its handlers in
// a table and names the table of its base class. A message is looked up from
// the most derived class towards CCmdTarget; the first matching entry handles it.
#pragma once

#include <windows.h>

class CCmdTarget;

enum class MessageKind {
    End,         // closes a table
    Window,      // a window message, matched by its id
    Command,     // WM_COMMAND from a menu, button or accelerator, matched by command id
    Registered,  // a registered message whose id is read from a variable when dispatching
};

// One handler. The call casts the target back to the class that declared the
// entry and calls its member with the message's arguments unpacked.
struct MessageMapEntry {
    MessageKind kind;
    UINT id;                         // message id (Window) or command id (Command)
    const UINT* registeredMessage;   // Registered: the variable that holds the id
    LRESULT (*call)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base)();     // null for CCmdTarget's own map
    const MessageMapEntry* entries;  // ends with a MessageKind::End entry
};

// The root of every class with a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // The first entry of this object's map chain that handles the message; null when none.
    const MessageMapEntry* FindMessageEntry(UINT message, WPARAM wParam) const;

    static const MessageMap* GetThisMessageMap();

protected:
    virtual const MessageMap* GetMessageMap() const;
};

// Inside a class declaration.
#define DECLARE_MESSAGE_MAP()                       \
public:                                             \
    static const MessageMap* GetThisMessageMap();   \
                                                    \
protected:                                          \
    const MessageMap* GetMessageMap() const override;

// The table is a function-local constant, so the handlers' calls are compiled
// inside a member of the class and may reach its protected handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
    const MessageMap* theClass::GetThisMessageMap()                                     \
    {                                                                                   \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                         \
        {MessageKind::End, 0, nullptr, nullptr}};                                 \
        static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                              \
    }

#define APPFRAME_CALL(body) \
    [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
        ThisClass* self = static_cast<ThisClass*>(target);            \
        (void)self, (void)wParam, (void)lParam;                       \
        body                                                          \
    }

// void OnSysCommand(UINT id, LPARAM lParam)
#define ON_WM_SYSCOMMAND() \
    {MessageKind::Window, WM_SYSCOMMAND, nullptr, \
     APPFRAME_CALL(self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)},

// void OnPaint()
#define ON_WM_PAINT() \
    {MessageKind::Window, WM_PAINT, nullptr, APPFRAME_CALL(self->OnPaint(); return 0;)},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON() \
    {MessageKind::Window, WM_QUERYDRAGICON, nullptr, \
     APPFRAME_CALL(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)},

// void OnDestroy()
#define ON_WM_DESTROY() \
    {MessageKind::Window, WM_DESTROY, nullptr, APPFRAME_CALL(self->OnDestroy(); return 0;)},

// BOOL OnDeviceChange(UINT eventType, DWORD_PTR data)
#define ON_WM_DEVICECHANGE() \
    {MessageKind::Window, WM_DEVICECHANGE, nullptr, \
     APPFRAME_CALL(return self->OnDeviceChange(static_cast<UINT>(wParam), \
                                               static_cast<DWORD_PTR>(lParam));)},

// void handler()
#define ON_COMMAND(commandId, handler) \
    {MessageKind::Command, commandId, nullptr, APPFRAME_CALL(self->handler(); return 0;)},

// LRESULT handler(WPARAM, LPARAM)
#define ON_MESSAGE(message, handler) \
    {MessageKind::Window, message, nullptr, APPFRAME_CALL(return self->handler(wParam, lParam);)},

// LRESULT handler(WPARAM, LPARAM); the id is read from the variable at every
// dispatch, so the message may be registered after the map was built.
#define ON_REGISTERED_MESSAGE(idVariable, handler) \
    {MessageKind::Registered, 0, &(idVariable), \
     APPFRAME_CALL(return self->handler(wParam, lParam);)},
