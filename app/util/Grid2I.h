// An integer grid of equal cells.
#pragma once

struct Grid2I {
    int sizeX = 0;  // pixels
    int sizeY = 0;
    int cellsX = 0;  // cell counts
    int cellsY = 0;
    int cellWidth = 0;  // pixels
    int cellHeight = 0;

    // Size from the cell counts and the cell size.
    void CalcSize();
    // Cell counts from the size and the cell size (remainders dropped); a
    // zero cell size changes nothing and logs an error.
    void CalcGrid();
};
