/*
 * Each colour is a function-local static, built once in a thread-safe way on first call, so the
 * returned references stay valid for the whole run.
 */
#include "ui/Colors.h"

const QColor& uiBlue()
{
    static const QColor color = QColor::fromRgbF(0.042f, 0.355f, 0.722f, 1.0f);
    return color;
}

const QColor& uiWhite()
{
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    return color;
}

const QColor& uiGray()
{
    static const QColor color = QColor::fromRgbF(0.586f, 0.603f, 0.598f, 1.0f);
    return color;
}

const QColor& uiLightGray()
{
    static const QColor color = QColor::fromRgbF(0.936f, 0.946f, 0.956f, 1.0f);
    return color;
}

const QColor& uiLightBlue()
{
    static const QColor color = QColor::fromRgbF(0.71f, 0.888f, 0.98f, 1.0f);
    return color;
}
