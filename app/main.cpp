// Glyfon: green glyph streaks running down a black screen until a click on the background.
#include "frmGlyfon.h"

#include "platform/Runtime.h"

int main(int /*argc*/, char** argv) {
    return platform::run<frmGlyfon>(argv[0]);
}
