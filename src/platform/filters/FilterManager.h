#pragma once
// The filter manager: filter kinds by category, made by name.
//
// Categories, in this order:
//   "ColorAdjust": "Contrast" (Brightness -1..1, default 0; Contrast 0..2, default 1.5),
//                  "HueAdjust" (Hue -1..1, default 0; +-1 turns the hue by half a circle)
//   "Sharpen":     "Sharpen" (Amount 0..2, default 1)
//   "Transition":  twenty transitions named "<Effect>Transition", in alphabetical order;
//                  inputs "Input", "Target" and "Progress" (0..100, default 0).
#include "platform/filters/ImageFilter.h"

#include <memory>

class FilterManager {
public:
    static QStringList categories();
    // The filter names of a category (compared without regard to case) in the manager's fixed
    // order; empty for an unknown category.
    static QStringList filterNames(const QString &category);
    static QStringList allFilterNames();

    // Names compare without regard to case.
    static bool contains(const QString &name);
    static QString category(const QString &name);                     // empty for an unknown name
    static FilterInfo info(const QString &name);                      // invalid for an unknown name
    static std::unique_ptr<ImageFilter> create(const QString &name);  // nullptr for an unknown name

    // Worker threads used by every filter, the calling thread included. 0 or less restores the
    // default, QThread::idealThreadCount(). The result never depends on it.
    static void setThreadCount(int count);
    static int threadCount();
};
