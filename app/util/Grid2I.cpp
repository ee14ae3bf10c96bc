/*
 * Converts between a grid's total size and its cell counts; 100 pixels in cells of 32 give 3.
 */
#include "app/util/Grid2I.h"

#include "app/util/UtilLog.h"

void Grid2I::CalcSize() {
    sizeX = cellsX * cellWidth;
    sizeY = cellsY * cellHeight;
}

void Grid2I::CalcGrid() {
    if (cellWidth == 0 || cellHeight == 0) {
        UtilLog("<Error> Grid2I::CalcGrid() - Invalid Cell Size\n");
        return;
    }
    cellsX = sizeX / cellWidth;
    cellsY = sizeY / cellHeight;
}
