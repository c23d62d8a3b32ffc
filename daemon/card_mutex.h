// The named mutex "GAKeyRWCard", held around every token enumeration. Other
// processes may take it by the same name.
#pragma once

// Opens the mutex afresh and waits for it without limit. False when it cannot
// be created or the wait ends otherwise (an abandoned mutex included); the
// enumeration then runs without it.
bool AcquireCardMutex(void);
// Releases and closes the mutex if it is held.
void ReleaseCardMutex(void);
