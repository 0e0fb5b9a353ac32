#pragma once

namespace client {

// Keeps the calling thread, and the threads it starts from now on, on the CPU it runs on.
// A key press crosses two tasks (keyboard, then writer); when both share a CPU the hand-over
// needs no wake-up of an idle CPU, which on a virtual machine costs more than all the key's
// own work. The game's tasks use little CPU, so one is plenty. Best effort: a refusal changes
// nothing else.
void KeepGameTasksOnOneCpu();

}  // namespace client
