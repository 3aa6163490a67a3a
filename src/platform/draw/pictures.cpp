#include "graphics.h"
#include "graphics_p.h"

void InitializePictureFormats()
{
}

void FinalizePictureFormats()
{
}
