// Built into every test program that loads the library table.  Under
// LeakSanitizer (the asan preset, the fuzz build) it names the one allocation
// the harness keeps on purpose: each library's row, made once by the table
// loader and used for the whole run; the table pointing at the rows is a
// function-local static, destroyed before LeakSanitizer looks, so the rows
// would otherwise show as leaked at exit.  Without a sanitizer the hook is
// never called.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:tests/harness/library.cpp\n";
}
