// Compiled with the platform layer's include root: the build fails when that root lets a
// platform file climb out of it into the feature folders.
#if !__has_include("platform/ui/Handlers.h")
#error "the platform include root does not hold the platform headers"
#endif
#if __has_include("platform/../shell/Vantrel1.h")
#error "the platform include root reaches the feature folders through platform/.."
#endif
