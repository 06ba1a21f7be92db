// The analysis window's fits: a fit of the plotted series, the formula fit, the projectile's of x
// and y together, each drawn over the plot with its parameters and their uncertainties beside it.

#include "app/AnalysisFits.h"
#include "analysis/Pendulum.h"
#include "app/AnalysisWindow.h"
#include "app/Unit1.h"
#include "app/dialogs/ColumnsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

using Plot = AnalysisWindow::Plot;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A fit's text: its lines so far, then the reduced chi-squared and the method.
QString withFitEnd(QStringList lines, double reducedChiSquared, int degreesOfFreedom,
                   const std::string& method) {
    // The text starts with an empty line, which sets this block apart from whatever the caller
    // puts before it.
    lines << QString()
          << QStringLiteral("reduced chi-squared = %1 (%2 degrees of freedom)")
                 .arg(reducedChiSquared, 0, 'g', 4)
                 .arg(degreesOfFreedom)
          << QString() << QStringLiteral("Method: %1").arg(QString::fromUtf8(method.c_str()));
    return lines.join(QLatin1Char('\n'));
}

// A value with its uncertainty, both to the uncertainty's second significant digit.
QString withSigma(double value, double sigma) {
    // Without a usable uncertainty there is no digit to round to, so the value stands alone with
    // six significant digits.
    if (!std::isfinite(sigma) || sigma <= 0) {
        return QString::number(value, 'g', 6);
    }
    // A sigma of 0.0123 has a logarithm of about -1.9, floored to -2, so both numbers get 3
    // decimals and sigma reads 0.012. From 10 upwards the clamp holds at 0 decimals.
    const int decimals = std::clamp(1 - int(std::floor(std::log10(sigma))), 0, 12);
    return QStringLiteral("%1 ± %2").arg(value, 0, 'f', decimals).arg(sigma, 0, 'f', decimals);
}

QString parameterLine(const kinetrace::analysis::FitParameter& p) {
    QString line = QStringLiteral("%1 = %2").arg(text(p.name), withSigma(p.value, p.sigma));
    if (!p.unit.empty()) {
        line += QStringLiteral(" ") + text(p.unit);
    }
    if (!p.meaning.empty()) {
        line += QStringLiteral("  (%1)").arg(text(p.meaning));
    }
    return line;
}

} // namespace

// Fits the chosen one-series model and passes the result on to showFitResult. The choice must be
// "none" or one of kFits, for it indexes that array unchecked; refresh sends the projectile and
// formula choices elsewhere. A failure leaves only a message, as refresh has already cleared the
// old curve.
void AnalysisWindow::showFit(const kinetrace::analysis::PointSeries& series) {
    const int choice = ComboFit->currentIndex();
    if (choice <= 0) {
        LabelFit->setText(QString());
        return;
    }
    const kinetrace::analysis::FitModel model = kFits[choice - 1];
    const bool pendulum = model == kinetrace::analysis::FitModel::Pendulum ||
                          model == kinetrace::analysis::FitModel::DampedPendulum;
    // The unit decides here and not the plot, so a formula column in rad is let through as well as
    // theta.
    if (pendulum && series.unit != "rad") {
        LabelFit->setText(
            QStringLiteral("The pendulum fits take theta against t: set a pivot with Data > Angle "
                           "about... and plot theta."));
        return;
    }
    kinetrace::analysis::FitResult fit;
    try {
        fit = kinetrace::analysis::fitSeries(series, model);
        const QString length = EditLength->text().trimmed();
        if (pendulum && !length.isEmpty()) {
            double metres = 0;
            try {
                metres = kinetrace::parseLength(length.toStdString());
            } catch (const kinetrace::CalibrationError& e) {
                // Rethrown as the error type the outer catch takes, so a bad length is told in the
                // same place as a failed fit. It also means that an unreadable length drops the
                // whole fit, not just the values worked out from it.
                throw kinetrace::analysis::AnalysisError(std::string("the pendulum's length: ") + e.what());
            }
            // What follows from the length joins the derived values, which showFitResult lists
            // after the fitted parameters.
            for (kinetrace::analysis::FitParameter& p : kinetrace::analysis::pendulumGravity(fit, metres)) {
                fit.derived.push_back(std::move(p));
            }
        }
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(QStringLiteral("No %1 fit: %2.")
                              .arg(text(std::string(kinetrace::analysis::fitModelName(model))),
                                   QString::fromUtf8(e.what())));
        return;
    }
    showFitResult(fit, series);
}

// Works like showFit, but with the user's own formula: the start values name the parameters, and
// the main window's formula constants are passed along with them. An empty formula is answered
// with a hint instead of an error.
void AnalysisWindow::showFormulaFit(const kinetrace::analysis::PointSeries& series) {
    const QString formula = EditFitFormula->text().trimmed();
    if (formula.isEmpty()) {
        LabelFit->setText(QStringLiteral("Type a formula of t and the parameters, and each parameter's start "
                                         "value: A*exp(-t/tau) + c with A = 1, tau = 0.5, c = 0."));
        return;
    }
    kinetrace::analysis::FitResult fit;
    try {
        std::vector<kinetrace::analysis::NamedValue> given;
        try {
            given = ColumnsDialog::parseConstants(EditFitStart->text());
        } catch (const kinetrace::analysis::AnalysisError&) {
            // The parser's own message is dropped for one that shows the form this box takes; the
            // outer catch then puts "No formula fit" before it.
            throw kinetrace::analysis::AnalysisError(
                "the start values are no name = number each: type them as A = 0.2, tau = 2 (a decimal "
                "point in each number)");
        }
        std::vector<kinetrace::analysis::FitStart> starts;
        for (const kinetrace::analysis::NamedValue& start : given) {
            starts.push_back({start.name, start.value, {}, {}});
        }
        fit = kinetrace::analysis::fitFormula(series, formula.toStdString(), starts, {},
                                              form_.FormulaConstants);
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(QStringLiteral("No formula fit: %1.").arg(QString::fromUtf8(e.what())));
        return;
    }
    showFitResult(fit, series);
}

// Draws the curve and writes the text for any fit of one series. The series must be the one that
// was fitted, because the fit's first and last index are looked up in its times.
void AnalysisWindow::showFitResult(const kinetrace::analysis::FitResult& fit,
                                   const kinetrace::analysis::PointSeries& series) {
    const double first = series.timeSeconds[fit.firstIndex];
    const double last = series.timeSeconds[fit.lastIndex];
    constexpr int kSamples = 200;
    QList<QPointF> curve;
    for (int k = 0; k <= kSamples; ++k) {
        // The loop runs to kSamples inclusive, so both ends are hit: from 1 s to 3 s, k = 0 gives
        // 1, k = 50 gives 1.5 and k = 200 gives 3.
        const double t = first + (last - first) * k / kSamples;
        curve.append(QPointF(t, fit.evaluate(t)));
    }
    // The axes were already set from the measured points and their bars, so the curve does not
    // widen them.
    FitCurve1->replace(curve);

    QStringList lines;
    lines << QStringLiteral("%1 fit of %2 (%3) against t (s), %4 points:")
                 .arg(text(std::string(kinetrace::analysis::fitModelName(fit.model))), text(fit.quantity),
                      text(fit.unit))
                 .arg(fit.pointsUsed);
    lines << text(fit.formula) << QString();
    for (const auto* list : {&fit.parameters, &fit.derived}) {
        for (const kinetrace::analysis::FitParameter& p : *list) {
            lines << parameterLine(p);
        }
    }
    LabelFit->setText(withFitEnd(lines, fit.reducedChiSquared, fit.degreesOfFreedom, fit.method));
}

// Fits x and y together, then uses the result three times: as a curve in the coordinates of the
// plot shown, as text with a correlation table, and as a model handed to the main window for its
// picture. On failure it returns after the message, and no model is set.
void AnalysisWindow::showProjectileFit(const kinetrace::TableKinematics& kinematics, Plot plot,
                                       std::size_t object, kinetrace::analysis::Drag drag) {
    // The numbers repeat the order of kProjectileFits, so a change to that array has to be made
    // here too.
    const char* name = kProjectileFits[int(drag == kinetrace::analysis::Drag::None        ? 0
                                           : drag == kinetrace::analysis::Drag::Quadratic ? 1
                                                                                          : 2)]
                           .second;
    kinetrace::analysis::ProjectileFit fit;
    try {
        fit = kinetrace::analysis::fitProjectile(kinematics.points.x, kinematics.points.y, drag);
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(
            QStringLiteral("No %1 fit: %2.").arg(QString::fromLatin1(name), QString::fromUtf8(e.what())));
        return;
    }
    // The times of x serve for both coordinates, which therefore have to share their rows.
    const std::vector<double>& times = kinematics.points.x.timeSeconds;
    const double first = times[fit.firstIndex], last = times[fit.lastIndex];
    // The model at 201 moments of the fitted range, for the plot and the picture alike (with drag,
    // each is an integration from the launch).
    constexpr int kSamples = 200;
    std::vector<std::pair<double, std::pair<double, double>>> samples;
    for (int k = 0; k <= kSamples; ++k) {
        const double t = first + (last - first) * k / kSamples;
        samples.emplace_back(t, fit.at(t));
    }
    QList<QPointF> curve;
    // Against x the curve is traced by time and not by x, so a path that turns back or goes
    // straight up is drawn as well.
    for (const auto& [t, at] : samples) {
        const auto [x, y] = at;
        curve.append(plot == Plot::X    ? QPointF(t, x)
                     : plot == Plot::Y  ? QPointF(t, y)
                     : isResidual(plot) ? QPointF(t, 0) // the model itself
                                        : QPointF(x, y));
    }
    FitCurve1->replace(curve);

    QStringList lines;
    lines << QStringLiteral("%1 fit of x and y (%2) against t (s), %3 points:")
                 .arg(QString::fromLatin1(name), text(fit.unit))
                 .arg(fit.pointsUsed);
    lines << text(fit.formula) << QString();
    for (const auto* list : {&fit.parameters, &fit.derived}) {
        for (const kinetrace::analysis::FitParameter& p : *list) {
            lines << parameterLine(p);
        }
    }
    // As rich text, so that the parameters' correlation coefficients stand in a table, a row each.
    QString table = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\"><tr><td>correlation</td>");
    // Names are escaped because this text is read as HTML, where a bare < or & would be taken as
    // markup.
    for (const kinetrace::analysis::FitParameter& p : fit.parameters) {
        table += QStringLiteral("<td align=\"right\">%1</td>").arg(text(p.name).toHtmlEscaped());
    }
    table += QStringLiteral("</tr>");
    const std::size_t count = fit.parameters.size();
    for (std::size_t i = 0; i < count; ++i) {
        table += QStringLiteral("<tr><td>%1</td>").arg(text(fit.parameters[i].name).toHtmlEscaped());
        for (std::size_t j = 0; j < count; ++j) {
            // The coefficients lie row after row in one flat list: with 4 parameters, row 1 and
            // column 2 are at 1 * 4 + 2 = 6.
            table +=
                QStringLiteral("<td align=\"right\">%1</td>").arg(fit.correlation[i * count + j], 0, 'f', 3);
        }
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    QStringList end =
        withFitEnd({}, fit.reducedChiSquared, fit.degreesOfFreedom, fit.method).split(QLatin1Char('\n'));
    // Each line is escaped before the joining, so the line breaks put between them stay markup.
    const auto html = [](const QStringList& part) {
        QStringList escaped;
        for (const QString& line : part) {
            escaped << line.toHtmlEscaped();
        }
        return escaped.join(QStringLiteral("<br>"));
    };
    // The leading html tag makes the label take the text as rich text, while the other fits' texts
    // stay plain.
    LabelFit->setText(QStringLiteral("<html>") + html(lines) + QStringLiteral("<br>") + table + html(end) +
                      QStringLiteral("</html>"));

    // The model over the picture: its path through the fitted frames' times, and the marker at the
    // time of the frame shown, in the object's colour.
    TForm1::ModelOnPicture model;
    model.object = object;
    const kinetrace::Calibration calibration = form_.frameCalibration();
    const kinetrace::FramePoint origin{double(form_.Table.ReadOrigin(0)), double(form_.Table.ReadOrigin(1))};
    for (const auto& [t, at] : samples) {
        // A moment whose position has no pixel is left out, and the path joins its neighbours.
        if (const auto pixel = kinetrace::pixelAt(calibration, origin, {at.first, at.second})) {
            model.path.emplace_back(pixel->x, pixel->y);
        }
    }
    // Everything is captured by value, since the function is kept by the main window after this
    // call has ended. The marker therefore goes on using the calibration and origin of this fit
    // until a new model is set.
    model.at = [fit, calibration, origin, first, last](double tableSeconds) -> std::optional<QPointF> {
        // The negated form also turns away a NaN time. Outside the fitted frames there is no
        // marker, so the model is not extended beyond its data.
        if (!(tableSeconds >= first && tableSeconds <= last)) {
            return std::nullopt;
        }
        const auto [x, y] = fit.at(tableSeconds);
        const auto pixel = kinetrace::pixelAt(calibration, origin, {x, y});
        return pixel ? std::optional(QPointF(pixel->x, pixel->y)) : std::nullopt;
    };
    model.points = kinematics.points;
    form_.setModelOnPicture(std::move(model));
}
