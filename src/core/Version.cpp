namespace vorantel {
// Anchor so the core library is never empty while it grows.
int core_library_anchor = 0;
}
