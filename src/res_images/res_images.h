#pragma once
// The embedded icon tree. Nothing is registered until qInitResources() is called.
void qInitResources();
void qCleanupResources();
