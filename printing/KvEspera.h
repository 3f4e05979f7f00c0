#pragma once
// Blocking waits of the device layer. A print, a status read and the pauses
// after a cut or a drawer pulse hold the caller without serving window
// events, so no timer can start a second exchange in the middle of one.
// The waits run on kv::clock(), so a test clock moves on instead of waiting.
#include <functional>

namespace kvprint {

// Pauses ms milliseconds.
void pausa(int ms);
// Calls passo(sliceMs) until it answers true or ms pass; passo may block up
// to sliceMs itself (a socket wait). Returns the last answer.
bool aguardar(int ms, const std::function<bool(int sliceMs)>& passo, int sliceMs = 10);

} // namespace kvprint
