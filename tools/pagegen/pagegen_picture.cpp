// pagegen_picture.cpp: pictures, illustrations and the scan's traces.
//
//   drawPicture       a framed little landscape filling a box
//   drawIllustration  shapes and gradients over most of the page
//   turnCanvas        the page turned about its centre (bilinear)
//   blurCanvas        1 2 1 blur in both directions
//   addNoise          Gaussian noise and a faint slope of the paper's grey
//
// Method: a picture is painted shape by shape, each shape a test of the pixel
// centre (inside a circle, a rectangle, a triangle, below a wave) with a colour
// or a gradient; on a grey canvas a colour counts by its luminance. The scan's
// traces work on the float planes in place: the turn samples the unturned page
// at the point the inverse turn gives each pixel centre.
#include <algorithm>
#include <cmath>

#include "pagegen_internal.h"

namespace pagegen {
namespace detail {

namespace {

struct Rgb {
    float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void put(Canvas& c, int x, int y, const Rgb& v) {
    const std::size_t i = std::size_t(c.height - 1 - y) * std::size_t(c.width) + std::size_t(x);
    if (c.channels == 1) {
        c.plane(0)[i] = 0.299f * v.r + 0.587f * v.g + 0.114f * v.b;
        return;
    }
    c.plane(0)[i] = v.r;
    c.plane(1)[i] = v.g;
    c.plane(2)[i] = v.b;
}

Rgb randomColour(Rng& rng, int lo, int hi) {
    return Rgb{float(rng.range(lo, hi)), float(rng.range(lo, hi)), float(rng.range(lo, hi))};
}

enum class ShapeType { Circle, Rect, Triangle };

struct Shape {
    ShapeType type = ShapeType::Circle;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0; // circle: centre, radius in x1
    Rgb inner{0, 0, 0};
    Rgb outer{0, 0, 0};
};

double cross(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The shape's colour at (x, y), false when the point is outside.
bool shade(const Shape& s, double x, double y, Rgb& out) {
    switch (s.type) {
    case ShapeType::Circle: {
        const double d = std::hypot(x - s.x0, y - s.y0);
        if (d > s.x1)
            return false;
        out = mix(s.inner, s.outer, float(d / s.x1));
        return true;
    }
    case ShapeType::Rect:
        if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1)
            return false;
        out = mix(s.inner, s.outer, float((y - s.y0) / std::max(1.0, s.y1 - s.y0)));
        return true;
    case ShapeType::Triangle: {
        const double a = cross(s.x0, s.y0, s.x1, s.y1, x, y);
        const double b = cross(s.x1, s.y1, s.x2, s.y2, x, y);
        const double c = cross(s.x2, s.y2, s.x0, s.y0, x, y);
        if (!((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)))
            return false;
        out = s.inner;
        return true;
    }
    }
    return false;
}

// Paints a vertical gradient from bottom to top, a wave of hills and the
// shapes over the box, clipped to it.
void paintScene(Canvas& c, const Box& box, const Rgb& bottom, const Rgb& top, const Rgb& hill,
                double waveRow, double waveHeight, double wavePeriod,
                const std::vector<Shape>& shapes) {
    for (int y = box.y; y < box.y + box.height; ++y) {
        const float t = float(y - box.y) / float(std::max(1, box.height - 1));
        const Rgb sky = mix(bottom, top, t);
        for (int x = box.x; x < box.x + box.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            Rgb v = sky;
            const double wave =
                waveRow + waveHeight * std::sin(6.283185307179586 * px / wavePeriod);
            if (py < wave)
                v = mix(hill, Rgb{hill.r * 0.5f, hill.g * 0.5f, hill.b * 0.5f},
                        float((wave - py) / std::max(1.0, wave - box.y)));
            for (const Shape& s : shapes)
                shade(s, px, py, v);
            put(c, x, y, v);
        }
    }
}

Box clip(const Canvas& c, Box b) {
    const int x1 = std::min(c.width, b.x + b.width);
    const int y1 = std::min(c.height, b.y + b.height);
    b.x = std::max(0, b.x);
    b.y = std::max(0, b.y);
    b.width = std::max(0, x1 - b.x);
    b.height = std::max(0, y1 - b.y);
    return b;
}

void frame(Canvas& c, const Box& b, int thickness, const Rgb& v) {
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x)
            if (x < b.x + thickness || x >= b.x + b.width - thickness || y < b.y + thickness ||
                y >= b.y + b.height - thickness)
                put(c, x, y, v);
}

} // namespace

void drawPicture(Canvas& canvas, const Box& in, Rng& rng) {
    const Box box = clip(canvas, in);
    if (box.width < 8 || box.height < 8)
        return;
    std::vector<Shape> shapes;
    Shape sun;
    sun.x0 = box.x + box.width * (0.25 + 0.5 * rng.uniform());
    sun.y0 = box.y + box.height * (0.7 + 0.15 * rng.uniform());
    sun.x1 = std::min(box.width, box.height) * (0.12 + 0.08 * rng.uniform());
    sun.inner = Rgb{250, 230, 160};
    sun.outer = Rgb{235, 170, 90};
    shapes.push_back(sun);
    // A house on the hills, sized by the narrower side of the box.
    const double unit = std::min(box.width, box.height);
    const double baseRow = box.y + box.height * 0.3;
    Shape wall;
    wall.type = ShapeType::Rect;
    wall.x0 = box.x + (box.width - unit * 0.5) * (0.2 + 0.6 * rng.uniform());
    wall.x1 = wall.x0 + unit * 0.5;
    wall.y0 = baseRow - unit * 0.15;
    wall.y1 = baseRow + unit * 0.2;
    wall.inner = Rgb{120, 90, 70};
    wall.outer = Rgb{160, 130, 100};
    shapes.push_back(wall);
    Shape roof;
    roof.type = ShapeType::Triangle;
    roof.x0 = wall.x0 - unit * 0.08;
    roof.y0 = wall.y1;
    roof.x1 = wall.x1 + unit * 0.08;
    roof.y1 = wall.y1;
    roof.x2 = 0.5 * (wall.x0 + wall.x1);
    roof.y2 = wall.y1 + unit * 0.25;
    roof.inner = Rgb{70, 40, 40};
    shapes.push_back(roof);
    paintScene(canvas, box, Rgb{200, 215, 235}, Rgb{120, 160, 215}, Rgb{110, 150, 90}, baseRow,
               box.height * 0.04, box.width * (0.5 + rng.uniform()), shapes);
    frame(canvas, box, std::max(2, box.width / 150), Rgb{30, 30, 30});
}

void drawIllustration(Canvas& canvas, Rng& rng) {
    const int mx = canvas.width * 6 / 100;
    const int my = canvas.height * 6 / 100;
    const Box box = clip(canvas, Box{mx, my, canvas.width - 2 * mx, canvas.height - 2 * my});
    std::vector<Shape> shapes;
    const int count = rng.range(6, 10);
    for (int i = 0; i < count; ++i) {
        Shape s;
        s.type = ShapeType(rng.below(3));
        const double cx = box.x + box.width * rng.uniform();
        const double cy = box.y + box.height * rng.uniform();
        const double r = std::min(box.width, box.height) * (0.08 + 0.2 * rng.uniform());
        s.x0 = cx;
        s.y0 = cy;
        s.x1 = r;
        if (s.type == ShapeType::Rect) {
            s.x0 = cx - r;
            s.y0 = cy - r * 0.7;
            s.x1 = cx + r;
            s.y1 = cy + r * 0.7;
        } else if (s.type == ShapeType::Triangle) {
            s.x0 = cx - r;
            s.y0 = cy - r;
            s.x1 = cx + r;
            s.y1 = cy - r;
            s.x2 = cx + r * (rng.uniform() - 0.5);
            s.y2 = cy + r;
        }
        s.inner = randomColour(rng, 20, 200);
        s.outer = randomColour(rng, 40, 230);
        shapes.push_back(s);
    }
    paintScene(canvas, box, randomColour(rng, 60, 160), randomColour(rng, 150, 235),
               randomColour(rng, 40, 120), box.y + box.height * (0.2 + 0.2 * rng.uniform()),
               box.height * 0.05, box.width * (0.3 + 0.5 * rng.uniform()), shapes);
}

void turnCanvas(Canvas& canvas, double slope, const float* fill) {
    const int w = canvas.width, h = canvas.height;
    const double a = std::atan(slope);
    const double s = std::sin(a), c = std::cos(a);
    const double cx = 0.5 * w, cy = 0.5 * h;
    std::vector<float> out(canvas.planes.size());
    const std::size_t n = std::size_t(w) * std::size_t(h);
    for (int j = 0; j < h; ++j) {
        const double v = j + 0.5 - cy;
        for (int i = 0; i < w; ++i) {
            const double u = i + 0.5 - cx;
            // Source point in raster coordinates, then as indices of pixel centres.
            const double x = cx + c * u - s * v - 0.5;
            const double y = cy + s * u + c * v - 0.5;
            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
            const float fx = float(x - x0), fy = float(y - y0);
            const std::size_t o = std::size_t(h - 1 - j) * std::size_t(w) + std::size_t(i);
            for (int k = 0; k < canvas.channels; ++k) {
                const float* src = canvas.plane(k);
                auto at = [&](int xi, int yi) {
                    if (xi < 0 || yi < 0 || xi >= w || yi >= h)
                        return fill[k];
                    return src[std::size_t(h - 1 - yi) * std::size_t(w) + std::size_t(xi)];
                };
                const float top = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
                const float bottom = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
                out[std::size_t(k) * n + o] = bottom * (1 - fy) + top * fy;
            }
        }
    }
    canvas.planes.swap(out);
}

void blurCanvas(Canvas& canvas) {
    const int w = canvas.width, h = canvas.height;
    std::vector<float> tmp(std::size_t(w) * std::size_t(h));
    for (int k = 0; k < canvas.channels; ++k) {
        float* v = canvas.plane(k);
        for (int y = 0; y < h; ++y) {
            const float* row = v + std::size_t(y) * std::size_t(w);
            float* t = tmp.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                t[x] = 0.25f * row[std::max(0, x - 1)] + 0.5f * row[x] +
                       0.25f * row[std::min(w - 1, x + 1)];
        }
        for (int y = 0; y < h; ++y) {
            const float* up = tmp.data() + std::size_t(std::max(0, y - 1)) * std::size_t(w);
            const float* mid = tmp.data() + std::size_t(y) * std::size_t(w);
            const float* down = tmp.data() + std::size_t(std::min(h - 1, y + 1)) * std::size_t(w);
            float* row = v + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                row[x] = 0.25f * up[x] + 0.5f * mid[x] + 0.25f * down[x];
        }
    }
}

void addNoise(Canvas& canvas, Rng& rng, double deviation) {
    const int w = canvas.width, h = canvas.height;
    // The paper darkens by up to 3 levels toward one side, as a scan's light falls off.
    const double slopeX = (rng.uniform() - 0.5) * 6.0 / w;
    const double slopeY = (rng.uniform() - 0.5) * 6.0 / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = float(deviation * rng.normal() - std::fabs(slopeX * (x - 0.5 * w)) -
                                  std::fabs(slopeY * (y - 0.5 * h)));
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            for (int k = 0; k < canvas.channels; ++k)
                canvas.plane(k)[i] += d;
        }
}

} // namespace detail
} // namespace pagegen
