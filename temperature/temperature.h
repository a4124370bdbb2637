#pragma once

namespace temperature {

// Degrees Fahrenheit for a whole temperature in degrees Celsius: (9 / 5) × t + 32.
double toFahrenheit(int celsius);

} // namespace temperature
