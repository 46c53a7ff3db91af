#pragma once
// The end of the program as long work sees it. Once the end has begun (the main window closed, a
// signal: backgroundThreads::endWork), ending() stays true, and work in the program's own threads
// stops at its next safe point: the next file a queue hands out, picture, page or frame, or program
// to start, where stopIfEnding() throws ProgramEnding. The failure paths that every error takes
// then remove what was not finished.
#include <stdexcept>

class ProgramEnding : public std::runtime_error {
public:
    ProgramEnding();
};

bool ending();
// Throws ProgramEnding once the end has begun.
void stopIfEnding();
// The end has begun: for good, except in tests (resetEndingForTests).
void beginEnding();
void resetEndingForTests();
