// The least a GLUT viewer can do for an image of a given size: open the same
// double-buffered 400 x 300 window at (100, 100), upload one GL_RGB8 texture
// of that size from a pixel buffer that is freed right after, and draw it on
// a quad as the viewer's start-up view does. No file is read.
// Usage: bmpview_gl_floor WIDTH HEIGHT
#include <GL/glu.h>
#include <GL/glut.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int imageWidth = 0;
int imageHeight = 0;

void onDisplay()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0F, 0.0F, -10.0F);
    const float halfWidth = 5.0F * static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0F, 0.0F);
    glVertex3f(-halfWidth, 5.0F, 0.0F);
    glTexCoord2f(0.0F, 1.0F);
    glVertex3f(-halfWidth, -5.0F, 0.0F);
    glTexCoord2f(1.0F, 1.0F);
    glVertex3f(halfWidth, -5.0F, 0.0F);
    glTexCoord2f(1.0F, 0.0F);
    glVertex3f(halfWidth, 5.0F, 0.0F);
    glEnd();
    glutSwapBuffers();
}

void onReshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(width) / (height == 0 ? 1 : height), 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
}

void onKey(unsigned char key, int, int)
{
    if (key == 27) {
        std::exit(EXIT_SUCCESS);
    }
}

} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    if (argc != 3 || (imageWidth = std::atoi(argv[1])) <= 0 || (imageHeight = std::atoi(argv[2])) <= 0) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return EXIT_FAILURE;
    }
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(400, 300);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(argv[0]);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKey);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);

    // A colour pattern, so that the picture is told apart from an empty
    // window: each row is a template row shifted, which costs a copy.
    const std::size_t width = static_cast<std::size_t>(imageWidth);
    const std::size_t height = static_cast<std::size_t>(imageHeight);
    {
        const std::size_t rowBytes = width * 3;
        std::vector<unsigned char> pattern((width + 256) * 3);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            pattern[i] = static_cast<unsigned char>((i * 37) ^ (i / 3));
        }
        auto pixels = std::make_unique_for_overwrite<unsigned char[]>(rowBytes * height);
        for (std::size_t y = 0; y < height; ++y) {
            std::memcpy(pixels.get() + y * rowBytes, pattern.data() + (y % 256) * 3, rowBytes);
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, imageWidth, imageHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     pixels.get());
    }
    glutMainLoop();
}
