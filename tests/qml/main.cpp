// Qt Quick Test runner for the operator UI's page logic and keyboard.
#include <QtQuickTest>

QUICK_TEST_MAIN(vorna_ui)
