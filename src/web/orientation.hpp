// The device attitude the platform reports, from the browser's device
// orientation angles.
//
// The browser gives alpha, beta, gamma in degrees: intrinsic rotations
// Z-X'-Y'' that take the Earth frame (x east, y north, z up, right-handed)
// onto the device frame (x to the right of the screen, y to its top, z out of
// the screen toward the user), so R = Rz(alpha) * Rx(beta) * Ry(gamma). The
// attitude is that rotation as a unit quaternion (x, y, z, w), the way phone
// platforms report a gyroscope attitude; the sky look controller then maps it
// into the scene with its own fixed turns.
//
// The page turns with the phone, so the picture's frame is the device frame
// turned about the screen normal by the screen's orientation angle (0 in
// portrait, 90 when turned counter-clockwise into landscape); the attitude
// given to the engine is that of the picture: q * rotation(-angle about z).
#pragma once

#include "platform/math.hpp"

namespace asterism::web {

Quat deviceAttitude(double alphaDeg, double betaDeg, double gammaDeg, double screenAngleDeg = 0);

}  // namespace asterism::web
