#include "carrier.h"

// The document is always at hand here, so there is nothing to bring to the front; the script
// only has to run and end.
int main(int argc, char* argv[])
{
    return pagelayout::runScript("activate", argc, argv,
                                 [](const std::vector<std::string>&) { return std::nullopt; });
}
