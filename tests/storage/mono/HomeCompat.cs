// The home and frame records as the phone app declares them, for checking our files against the
// .NET BinaryFormatter. Build as Assembly-CSharp.exe so the library name matches.
//   write DIR: writes DIR/mono_home.bin and DIR/mono_frame.bin from the sample graphs
//   check DIR: reads DIR/ours_home.bin and DIR/ours_frame.bin and prints "OK home", "OK frame"
//              when each equals the sample graph (compared by serialising both again)
//   edges DIR: writes DIR/mono_<case>.bin for the edge cases below (empty, edge and large homes,
//              a frame without image)
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;

public enum Capability { None = 0, Switch = 1, SwitchLevel = 2, WindowShade = 4, WindowShadeLevel = 8, SwitchLevelColorTemperature = 16 }
public enum SmartDeviceType { Unknown = 0, SmartThingsDevice = 1, HueLightDevice = 2, Sonos = 3, DemoDevice = 4 }

[Serializable] public struct Vector3Serializer {
  public float x; public float y; public float z;
  public Vector3Serializer(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
}
[Serializable] public struct QuaternionSerializer {
  public float x; public float y; public float z; public float w;
  public QuaternionSerializer(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
}
[Serializable] public struct Matrix4Serializer {
  public float m00; public float m33; public float m23; public float m13; public float m03; public float m32;
  public float m22; public float m02; public float m12; public float m21; public float m11; public float m01;
  public float m30; public float m20; public float m10; public float m31;
}
[Serializable] public class DeviceAnchor {
  public Vector3Serializer Position; public QuaternionSerializer Rotation; public int DeviceIconStyle;
  public string DeviceId; public string Label; public string ComponentID;
  public Capability DeviceCapability; public SmartDeviceType SmartDeviceType;
}
[Serializable] public class FloorData {
  public List<DeviceAnchor> DeviceAnchors = new List<DeviceAnchor>();
  public string MeshPointsFile; public string MeshDensityPointsFile;
  public Vector3Serializer LowestPositionedPoint = new Vector3Serializer(float.NegativeInfinity, float.NegativeInfinity, float.NegativeInfinity);
  public Vector3Serializer BoundsMin = new Vector3Serializer(float.MaxValue, float.MaxValue, float.MaxValue);
  public Vector3Serializer BoundsMax = new Vector3Serializer(-float.MaxValue, -float.MaxValue, -float.MaxValue);
  public Vector3Serializer Center;
  public string UniqueGuid; public int FloorNumber; public string FloorName = "Floor";
  public int NumberOfRegularPoints; public int NumberOfDenistyPoints;
}
[Serializable] public class HomeData {
  public string SmartThingsToken; public string PhilipsHueBridgeUserName;
  public List<FloorData> Floors = new List<FloorData>();
}
namespace Meshing {
  public class DelayedMeshProvider {
    [Serializable] public class FrameDescription {
      public byte[] CpuImageBuffer; public int CpuImageSizeX; public int CpuImageSizeY;
      public float[] DepthImageInMeters; public int DepthImageSizeX; public int DepthImageSizeY;
      public float CpuImageAdjustedWidth;
      public Matrix4Serializer CameraToWorldMatrix; public Matrix4Serializer ProjectionMatrix; public Matrix4Serializer World2Screen;
      public Vector3Serializer CameraTransformForward; public Vector3Serializer CameraTransformPosition;
      public List<Vector3Serializer> AddedPoints;
    }
  }
}

public static class Program {
  static HomeData SampleHome() {
    var home = new HomeData();
    home.SmartThingsToken = "token-1";
    var f0 = new FloorData();
    f0.UniqueGuid = "11111111-1111-4111-8111-111111111111";
    f0.MeshPointsFile = "MeshPoints11111111-1111-4111-8111-111111111111";
    f0.MeshDensityPointsFile = "MeshDensityPoints11111111-1111-4111-8111-111111111111";
    f0.LowestPositionedPoint = new Vector3Serializer(0.5f, -1.25f, 2f);
    f0.BoundsMin = new Vector3Serializer(-3.02f, -1.25f, -0.4f);
    f0.BoundsMax = new Vector3Serializer(4.5f, 2.6f, 7.77f);
    f0.Center = new Vector3Serializer(0.74f, 0.675f, 3.685f);
    f0.FloorNumber = 1;
    f0.NumberOfRegularPoints = 123456;
    f0.NumberOfDenistyPoints = 65432;
    var a = new DeviceAnchor();
    a.Position = new Vector3Serializer(1f, 2f, 3f);
    a.Rotation = new QuaternionSerializer(0f, 0.70710677f, 0f, 0.70710677f);
    a.DeviceIconStyle = 2; a.DeviceId = "dev-a"; a.Label = "Lamp"; a.ComponentID = "main";
    a.DeviceCapability = Capability.Switch | Capability.SwitchLevel; a.SmartDeviceType = SmartDeviceType.HueLightDevice;
    var b = new DeviceAnchor();
    b.Position = new Vector3Serializer(-1f, 0.5f, 0f);
    b.Rotation = new QuaternionSerializer(0f, 0f, 0f, 1f);
    b.DeviceId = "main"; b.Label = "Lamp";
    b.DeviceCapability = Capability.WindowShade; b.SmartDeviceType = SmartDeviceType.SmartThingsDevice;
    f0.DeviceAnchors.Add(a); f0.DeviceAnchors.Add(b);
    var f1 = new FloorData();
    f1.UniqueGuid = "22222222-2222-4222-8222-222222222222";
    var f2 = new FloorData();
    f2.UniqueGuid = "33333333-3333-4333-8333-333333333333";
    f2.FloorName = "Basement"; f2.FloorNumber = -1;
    string[] ids = { "d0", "d1", "d2", "d3", "d4" };
    for (int i = 0; i < 5; i++) {
      var d = new DeviceAnchor();
      d.Position = new Vector3Serializer(i, i * 0.5f, -i);
      d.DeviceIconStyle = i; d.DeviceId = ids[i]; d.Label = "Lamp";
      d.DeviceCapability = Capability.Switch; d.SmartDeviceType = SmartDeviceType.DemoDevice;
      f2.DeviceAnchors.Add(d);
    }
    home.Floors.Add(f0); home.Floors.Add(f1); home.Floors.Add(f2);
    return home;
  }

  static Meshing.DelayedMeshProvider.FrameDescription SampleFrame() {
    var f = new Meshing.DelayedMeshProvider.FrameDescription();
    f.CpuImageBuffer = new byte[12];
    for (int i = 0; i < 12; i++) f.CpuImageBuffer[i] = (byte)(i * 20);
    f.CpuImageSizeX = 2; f.CpuImageSizeY = 2;
    f.DepthImageInMeters = new float[] { 0.5f, 1f, 1.5f, 2f };
    f.DepthImageSizeX = 2; f.DepthImageSizeY = 2;
    f.CpuImageAdjustedWidth = 1.25f;
    f.CameraToWorldMatrix.m00 = 0.5f; f.CameraToWorldMatrix.m01 = 1.5f; f.CameraToWorldMatrix.m02 = 2.5f; f.CameraToWorldMatrix.m03 = 3.5f;
    f.CameraToWorldMatrix.m10 = 4.5f; f.CameraToWorldMatrix.m11 = 5.5f; f.CameraToWorldMatrix.m12 = 6.5f; f.CameraToWorldMatrix.m13 = 7.5f;
    f.CameraToWorldMatrix.m20 = 8.5f; f.CameraToWorldMatrix.m21 = 9.5f; f.CameraToWorldMatrix.m22 = 10.5f; f.CameraToWorldMatrix.m23 = 11.5f;
    f.CameraToWorldMatrix.m30 = 12.5f; f.CameraToWorldMatrix.m31 = 13.5f; f.CameraToWorldMatrix.m32 = 14.5f; f.CameraToWorldMatrix.m33 = 15.5f;
    f.ProjectionMatrix.m00 = 2f; f.ProjectionMatrix.m11 = 3f; f.ProjectionMatrix.m22 = -1f; f.ProjectionMatrix.m23 = -0.2f; f.ProjectionMatrix.m32 = -1f;
    f.World2Screen.m00 = 1f; f.World2Screen.m11 = 1f; f.World2Screen.m22 = 1f; f.World2Screen.m33 = 1f;
    f.CameraTransformForward = new Vector3Serializer(0f, 0f, 1f);
    f.CameraTransformPosition = new Vector3Serializer(1f, 1.5f, -2f);
    f.AddedPoints = new List<Vector3Serializer>();
    for (int i = 0; i < 5; i++) f.AddedPoints.Add(new Vector3Serializer(i * 0.02f, 1.02f, -0.4f));
    return f;
  }

  static float Bits(uint bits) { return BitConverter.ToSingle(BitConverter.GetBytes(bits), 0); }

  // Odd values, strings equal in value but separate objects (written twice by BinaryFormatter),
  // and lists that had elements removed (nulls behind the count, a change counter above it).
  static HomeData EdgeHome() {
    var home = new HomeData();
    home.PhilipsHueBridgeUserName = "bridge-" + 7.ToString();
    var f = new FloorData();
    f.UniqueGuid = null; f.FloorName = "\u00c9tage \u00ab1\u00bb \u5730\u4e0b\u5ba4";
    f.FloorNumber = int.MinValue; f.NumberOfRegularPoints = int.MaxValue;
    f.Center = new Vector3Serializer(Bits(0x7fc00000u), Bits(0x80000000u), float.Epsilon);
    f.LowestPositionedPoint = new Vector3Serializer(float.PositiveInfinity, float.MaxValue, -float.MaxValue);
    for (int i = 0; i < 6; i++) {
      var d = new DeviceAnchor();
      d.DeviceId = "dev-" + i.ToString();
      d.Label = new string(new char[] { 'L', '\u00e4', 'm', 'p' });  // a new object each time
      d.ComponentID = "dev-" + i.ToString();
      d.Position = new Vector3Serializer(i, float.NegativeInfinity, 1e-38f);
      d.Rotation = new QuaternionSerializer(0f, 0f, 0f, 1f);
      d.DeviceCapability = Capability.SwitchLevelColorTemperature; d.SmartDeviceType = SmartDeviceType.Sonos;
      f.DeviceAnchors.Add(d);
    }
    f.DeviceAnchors.RemoveAt(5); f.DeviceAnchors.RemoveAt(0);
    var gone = new FloorData(); gone.UniqueGuid = "gone";
    home.Floors.Add(f); home.Floors.Add(gone); home.Floors.Add(new FloorData());
    home.Floors.RemoveAt(1);
    home.Floors[1].UniqueGuid = "44444444-4444-4444-8444-444444444444";
    return home;
  }

  static HomeData LargeHome() {
    var home = new HomeData();
    for (int i = 0; i < 50; i++) {
      var f = new FloorData();
      f.UniqueGuid = "guid-" + i.ToString(); f.FloorNumber = i;
      for (int k = 0; k < 20; k++) {
        var d = new DeviceAnchor();
        d.DeviceId = "device-" + (i * 20 + k).ToString();
        d.Position = new Vector3Serializer(k / 3.0f, i * 0.7f, -1.5f);
        f.DeviceAnchors.Add(d);
      }
      home.Floors.Add(f);
    }
    return home;
  }

  static Meshing.DelayedMeshProvider.FrameDescription NullImageFrame() {
    var f = new Meshing.DelayedMeshProvider.FrameDescription();
    f.DepthImageInMeters = new float[] { 0.25f, float.PositiveInfinity };
    f.DepthImageSizeX = 2; f.DepthImageSizeY = 1;
    f.AddedPoints = new List<Vector3Serializer>();
    return f;
  }

  static byte[] Serialize(object o) {
    var s = new MemoryStream();
    new BinaryFormatter().Serialize(s, o);
    return s.ToArray();
  }

  static void Check(string path, object expected, string name) {
    object read;
    using (var s = File.OpenRead(path)) read = new BinaryFormatter().Deserialize(s);
    byte[] x = Serialize(expected), y = Serialize(read);
    int n = Math.Min(x.Length, y.Length), at = 0;
    while (at < n && x[at] == y[at]) at++;
    if (at == n && x.Length == y.Length) Console.WriteLine("OK " + name);
    else Console.WriteLine("DIFF " + name + " at byte " + at + " (" + x.Length + " vs " + y.Length + ")");
  }

  public static int Main(string[] args) {
    string dir = args[1];
    if (args[0] == "write") {
      File.WriteAllBytes(Path.Combine(dir, "mono_home.bin"), Serialize(SampleHome()));
      File.WriteAllBytes(Path.Combine(dir, "mono_frame.bin"), Serialize(SampleFrame()));
      return 0;
    }
    if (args[0] == "edges") {
      File.WriteAllBytes(Path.Combine(dir, "mono_empty_home.bin"), Serialize(new HomeData()));
      File.WriteAllBytes(Path.Combine(dir, "mono_edge_home.bin"), Serialize(EdgeHome()));
      File.WriteAllBytes(Path.Combine(dir, "mono_large_home.bin"), Serialize(LargeHome()));
      File.WriteAllBytes(Path.Combine(dir, "mono_null_image_frame.bin"), Serialize(NullImageFrame()));
      return 0;
    }
    if (args[0] == "bench") {
      // Reference timing for the benchmarks: the 50 x 20 home through BinaryFormatter in memory.
      int rounds = int.Parse(args[2]);
      var home = LargeHome();
      byte[] bytes = Serialize(home);
      var watch = System.Diagnostics.Stopwatch.StartNew();
      for (int i = 0; i < rounds; i++) bytes = Serialize(home);
      double write = watch.Elapsed.TotalSeconds / rounds;
      watch.Restart();
      for (int i = 0; i < rounds; i++)
        using (var s = new MemoryStream(bytes)) new BinaryFormatter().Deserialize(s);
      double read = watch.Elapsed.TotalSeconds / rounds;
      Console.WriteLine(bytes.Length + " " + write.ToString("R") + " " + read.ToString("R"));
      return 0;
    }
    Check(Path.Combine(dir, "ours_home.bin"), SampleHome(), "home");
    Check(Path.Combine(dir, "ours_frame.bin"), SampleFrame(), "frame");
    return 0;
  }
}
