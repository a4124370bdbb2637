/*
 * Converts Celsius to Fahrenheit; the 9.0 matters, since integer 9 / 5 would give 1.
 */
#include "temperature.h"

namespace temperature {

double toFahrenheit(int celsius) { return (9.0 / 5) * celsius + 32; }

} // namespace temperature
