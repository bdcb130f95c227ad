#include "carrier.h"

// The document is always at hand here, so there is nothing to bring to the front; the script
// only has to run and end.
int main(int argc, char* argv[])
{
    const pagelayout::Parameters parameters = pagelayout::parseParameters(argc, argv);
    if (!parameters.error.empty()) {
        pagelayout::reportReason("activate", parameters.error);
        return pagelayout::usageExitStatus;
    }
    return 0;
}
