#pragma once

#include <vector>

#include <QTransform>

#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"

namespace zentotest {

// Writes down what an emblem drawing issues instead of drawing it, and keeps
// the transform the drawing leaves behind.
class RecordingEmblemCanvas : public zentokit::ZentoEmblemCanvas {
public:
    enum class Kind { fill, stroke, save, restore, translate, rotate };

    struct Step {
        Kind kind;
        QPainterPath path;
        zentokit::ZentoFlatPaint paint = zentokit::ZentoFlatPaint::cutout(0);
        double lineWidth = 0;
    };

    void fill(const QPainterPath& path, const zentokit::ZentoFlatPaint& paint) override {
        steps.push_back({Kind::fill, path, paint, 0});
    }
    void stroke(const QPainterPath& path, const zentokit::ZentoFlatPaint& paint, double lineWidth) override {
        steps.push_back({Kind::stroke, path, paint, lineWidth});
    }
    void save() override {
        steps.push_back({Kind::save, {}});
        saved_.push_back(transform);
    }
    void restore() override {
        steps.push_back({Kind::restore, {}});
        if (!saved_.empty()) {
            transform = saved_.back();
            saved_.pop_back();
        }
    }
    void translate(double dx, double dy) override {
        steps.push_back({Kind::translate, {}});
        transform.translate(dx, dy);
    }
    void rotate(double radians) override {
        steps.push_back({Kind::rotate, {}});
        transform.rotateRadians(radians);
    }

    long count(Kind kind) const {
        long n = 0;
        for (const auto& step : steps) {
            n += step.kind == kind ? 1 : 0;
        }
        return n;
    }

    std::vector<Step> steps;
    QTransform transform;

private:
    std::vector<QTransform> saved_;
};

} // namespace zentotest
