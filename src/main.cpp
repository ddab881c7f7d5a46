/*
 * Runs the application's startup with the command line and returns its status.
 */
#include <vorna/app/startup.h>

int main(int argc, char** argv) {
    return vorna::app::start(argc, argv);
}
