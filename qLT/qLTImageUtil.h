// qLTImageUtil.h: ink profiles of a raster and the page bands found on them.
//
//   qLT::scan_vertical        row profile over a band of columns
//   qLT::scan_horizontal      column profile over a band of rows
//   qLT::find_line_pos_x      start of the densest window of a profile
//   qLT::crop                 first and last sample above a threshold
//   qLT::chop                 one cut per blank stretch of a profile
//   qLT::calc_wavelength      dominant period of a profile
//   qLT::crop_top_number      lower boundary row of the text band
//   qLT::crop_bottom_number   upper boundary row of the text band
//   qLT::find_middle_space    row of the blank band between two tiers, or 0
#pragma once

#include <vector>

#include "qLTImage.h"

namespace qLT {

void scan_vertical(const qLTImage& image, std::vector<double>& profile, int x, int w);
void scan_horizontal(const qLTImage& image, std::vector<double>& profile, int y0, int y1);

template <class T> int find_line_pos_x(const std::vector<T>& profile, int from, int to, int w);
template <class T> void crop(const std::vector<T>& profile, double thr, int& first, int& last);
template <class T> void chop(const std::vector<T>& profile, double thr, std::vector<int>& cuts);

double calc_wavelength(const std::vector<double>& profile, int from, int to, int hint);
int crop_top_number(const std::vector<double>& profile);
int crop_bottom_number(const std::vector<double>& profile);
int find_middle_space(const std::vector<double>& profile);

} // namespace qLT
