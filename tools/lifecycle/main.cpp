// Until the game exists, the main program runs the graphics engine's
// lifecycle over the headless driver and says what it did.
#include <cstdio>

int main() {
    std::printf("Skirmhold: the engine lifecycle program is not built yet.\n");
    return 0;
}
