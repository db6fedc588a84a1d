// The benchmark peer of the layer scans: OpenCV's single-threaded 4-connectivity
// connectedComponentsWithStats, with its conversion of an RGBA layer to a solid mask.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace vatcore::bench {

struct OpenCvLabelling {
  cv::Mat red, alpha, redSet, opaque, mask, labels, stats, centroids;
  // Labels a width × height RGBA layer (solid: red not 0, alpha 255); returns the label count.
  int Run(const uint32_t* pixels, int width, int height) {
    BuildMask(pixels, width, height);
    return LabelMask();
  }
  void BuildMask(const uint32_t* pixels, int width, int height) {
    const cv::Mat rgba(height, width, CV_8UC4, const_cast<uint32_t*>(pixels));
    cv::extractChannel(rgba, red, 0);
    cv::extractChannel(rgba, alpha, 3);
    cv::compare(red, 0, redSet, cv::CMP_NE);
    cv::compare(alpha, 255, opaque, cv::CMP_EQ);
    cv::bitwise_and(redSet, opaque, mask);
  }
  int LabelMask() { return cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S); }
};

}  // namespace vatcore::bench
