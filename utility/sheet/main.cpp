// inkrest: the PRINZO printer's settings and tools, one property sheet of fourteen pages.
#include "utility/sheet/editor_app.h"

int main(int argc, char** argv)
{
    return vh::inkrest::inkrestMain(argc, argv);
}
