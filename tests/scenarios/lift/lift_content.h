// The lift of the demo's content, as the lift and switch scenarios know it:
// its platform's centre runs from (15.2, 0.1, 21.2) to (15.2, 2.9, 21.2) at
// 2 m/s and waits 3 s at each end; the platform is 0.2 m thick.
#pragma once

namespace scenario::lift {

constexpr float kLiftX = 15.2f;
constexpr float kLiftZ = 21.2f;
constexpr float kBottom = 0.1f;
constexpr float kTop = 2.9f;
constexpr float kHalfThickness = 0.1f;
constexpr float kSpeed = 2.0f;  // m/s
constexpr float kWait = 3.0f;   // s at each end

}  // namespace scenario::lift
