// Fontconfig keeps its font cache and parsed patterns for the life of the process and never frees
// them; LeakSanitizer would report that as leaks of every suite that lays out text. Everything
// allocated by our own code is still checked. Suites that draw text add this file to their sources
// (YOX_FONT_CACHE_LEAKS).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n";
}
