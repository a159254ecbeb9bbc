#include "app/run.h"

int main(int argc, char** argv) {
    return dyndesk::app::RunDyndesk(argc, argv);
}
