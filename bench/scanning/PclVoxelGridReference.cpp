// PCL's voxel grid over a set of coloured points, timed in-process; kept in its own file so that
// PCL's headers stay out of the other benchmarks.
#include "PclVoxelGridReference.h"

#include <chrono>

#include <pcl/filters/voxel_grid.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace havrelo::bench {

VoxelGridRun PclVoxelGrid(const std::vector<ColouredPoint>& points, float leaf, int repeats) {
  pcl::PointCloud<pcl::PointXYZRGB>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZRGB>);
  cloud->reserve(points.size());
  for (const ColouredPoint& p : points) {
    pcl::PointXYZRGB q;
    q.x = p.x;
    q.y = p.y;
    q.z = p.z;
    q.r = p.r;
    q.g = p.g;
    q.b = p.b;
    cloud->push_back(q);
  }
  pcl::VoxelGrid<pcl::PointXYZRGB> grid;
  grid.setLeafSize(leaf, leaf, leaf);
  grid.setInputCloud(cloud);
  pcl::PointCloud<pcl::PointXYZRGB> out;
  VoxelGridRun run;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) grid.filter(out);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.pointsIn = points.size() * static_cast<size_t>(repeats);
  run.pointsOut = out.size();
  return run;
}

}  // namespace havrelo::bench
