// What the sanitizers leave out in the viewer's tests, as in the application's.

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Qt splits large image work (format conversion, smooth scaling) over its own thread pool
// and waits for it inside the uninstrumented library, so ThreadSanitizer cannot see that
// hand-over and takes the pool's copies and frees of Qt's own buffers for races. Only the
// memory calls made from inside Qt are left out; our code's accesses are all still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Gui.so.6\ncalled_from_lib:libQt6Core.so.6\n";
}
