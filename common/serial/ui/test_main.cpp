/*
 * Hands the command line to RunWidgetTests, whose result is the exit code.
 */
#include "platform/windows/widget_test_main.h"

int main(int argc, char** argv) {
  return platform::windows::RunWidgetTests(argc, argv);
}
