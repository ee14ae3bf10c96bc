// Small vector types shared by the framework.
#pragma once

#include <cmath>

// Two floats, used for point lists handed to the renderer.
struct Point2F {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec2d {
    double x = 0.0;
    double y = 0.0;

    // Divides by the length; a zero vector gives not-a-number components.
    void Normalize() {
        double len = std::sqrt(x * x + y * y);
        x /= len;
        y /= len;
    }
    static Vec2d Add(const Vec2d& a, const Vec2d& b) { return {a.x + b.x, a.y + b.y}; }
    static Vec2d Sub(const Vec2d& a, const Vec2d& b) { return {a.x - b.x, a.y - b.y}; }
};

struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    // Divides by the length; a zero vector gives not-a-number components.
    void Normalize() {
        double len = std::sqrt(x * x + y * y + z * z);
        x /= len;
        y /= len;
        z /= len;
    }
    static Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    static double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vec3d Cross(const Vec3d& a, const Vec3d& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};
