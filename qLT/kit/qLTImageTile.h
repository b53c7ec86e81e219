// qLTImageTile.h: rectangles of a raster and their operations.
//
//   qLT::qLTTile              rectangle of a raster (not owned), copied by value
//   qLTImageTile.cpp
//     fit                     clamp into columns 1 .. W-1, rows 1 .. H-1
//     crop                    shrink all four edges onto ink, by sums
//     crop_horizontal         left and right edges, by sums
//     crop_vertical           bottom and top edges, by sums
//     crop_horizontal2        left and right edges, by maxima
//     crop_vertical_2         bottom and top edges, by maxima
//     extend_vertical         grow down and up, by sums
//     extend_vertical_2       grow down and up, by maxima
//     extend_horizontal       grow left and right, by maxima
//     extend_horizontal_2     grow left and right, by sums
//     adjust_furigana_left    move the left edge toward the lighter side
//   qLTRecog.cpp
//     findGap                 most nearly blank row near a row, by row maxima
//     chop                    cuts at the blank stretches of the row means
//     chop2                   cuts found by walking up at the character pitch
//     calc_wavelength         dominant period of the row sums
//   qLT::isStrictlyInside     x >= 0, y >= 0, x + width < W, y + height < H
//
// The clamps, crops and extends change the rectangle in place, each fitting
// the tile into its raster first; the cutting operations leave it as it is and
// need a tile that lies strictly inside its raster.
#pragma once

#include <vector>

#include "kit/qLTImage.h"

namespace qLT {

class qLTTile {
  public:
    const qLTImage* image;
    int x;
    int y;
    int width;
    int height;

    qLTTile(const qLTImage& image, int x, int y, int w, int h)
        : image(&image), x(x), y(y), width(w), height(h) {}

    // Clamping, crops and extends (every one fits the tile first).
    void fit();
    void crop(double t);
    void crop_horizontal(double t);
    void crop_vertical(double t);
    void crop_horizontal2(float t);
    void crop_vertical_2(float t);
    void extend_vertical(double t, int n);
    void extend_vertical_2(float t, int n);
    void extend_horizontal(float tl, float tr, int n);
    void extend_horizontal_2(float tl, float tr, int n);
    void adjust_furigana_left();

    // Cutting (the tile must lie strictly inside its raster).
    void findGap(int c, int rad, int& row, float& m) const;
    void chop(std::vector<int>& cuts, double t, double s) const;
    float chop2(std::vector<int>& cuts, int start, double p) const;
    double calc_wavelength() const;
};

// True when the tile lies strictly inside its raster: x >= 0, y >= 0,
// x + width < W and y + height < H.
inline bool isStrictlyInside(const qLTTile& t) {
    return t.x >= 0 && t.y >= 0 && t.x + t.width < t.image->width &&
           t.y + t.height < t.image->height;
}

} // namespace qLT
