// The shell tests' leak report, for every case in the binary.

// GTK, WebKit and the libraries below them keep caches until the process
// ends; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: the sanitizer's hook
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk\nleak:libwebkit2gtk\nleak:libgtk-3.so\n"
         "leak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libdbus-1.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libX11.so\n";
}
