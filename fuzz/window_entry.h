#pragma once
// The fuzz entry point: one input through the window (window_entry.cpp).
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// What the last input did, in a line: the picture, selection, size and page.
QString LastFuzzRun();

// Ends the window and its application and removes the scratch folder; the
// next input starts a new session. The replay driver ends with it; a fuzzer
// that exits removes the folder all the same.
void EndFuzzSession();
