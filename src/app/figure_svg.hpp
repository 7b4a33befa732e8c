// Pictures of a constellation drawn from the catalogue, as SVG text: the
// gallery's three pictures per page and the signs of the overlay.
#pragma once

#include <string>

#include "app/catalogue.hpp"

namespace asterism {

enum class FigureStyle {
    Figure,  // stars and the line figure
    Stars,   // the stars alone, as the eye sees them
    Named,   // the figure with its brightest stars' names
};

// A square picture of `size` pixels around the figure, in a gnomonic
// projection centred on the figure (north up, east left, as on the sky).
std::string figureSvg(const Catalogue& catalogue, const ConstellationFigure& figure, FigureStyle style, int size = 480);

// The figure's centre on the sky: the normalised mean of its line points'
// directions, as (ra, dec) in degrees.
SkyPoint figureCentre(const ConstellationFigure& figure);
// The largest angle (degrees) between the centre and any line point.
float figureRadius(const ConstellationFigure& figure);

}  // namespace asterism
