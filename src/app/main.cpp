/*
 * Hands the command line to AppBootstrap and exits with its result.
 */
#include "app/app_bootstrap.h"

int main(int argc, char *argv[])
{
    return tavimo::AppBootstrap::main(argc, argv);
}
